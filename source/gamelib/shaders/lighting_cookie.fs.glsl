#version 330 core
// A light shaped by its cookie texture, tinted by its colour and scaled by its intensity.
in vec2 v_texcoord0;
in vec3 v_world;
out vec4 o_color;
uniform sampler2D SAMPLER0;
uniform vec4 light_color;
uniform vec4 light_parameters;

void main()
{
    vec4 cookie = texture(SAMPLER0, v_texcoord0);
    o_color = vec4(cookie.rgb * light_color.rgb * light_parameters.x, cookie.a);
}

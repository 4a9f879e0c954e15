#version 330 core
// A shadow light: where its cookie is opaque the ambient colour is laid back over the lights drawn so far, as
// strongly as the canopy strength says.
in vec2 v_texcoord0;
in vec3 v_world;
out vec4 o_color;
uniform sampler2D SAMPLER0;
uniform vec4 canopy;

void main()
{
    o_color = vec4(canopy.rgb, texture(SAMPLER0, v_texcoord0).a * canopy.w);
}

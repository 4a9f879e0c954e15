#version 330 core
// Reads the three material stages, so that a draw binds all of them.
in vec4 v_color0;
out vec4 o_color;
uniform sampler2D SAMPLER0;
uniform sampler2D SAMPLER1;
uniform sampler2D SAMPLER2;

void main()
{
    o_color = v_color0 * (texture(SAMPLER0, vec2(0.5)) + texture(SAMPLER1, vec2(0.5)) + texture(SAMPLER2, vec2(0.5)));
}

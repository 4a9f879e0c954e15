#version 330 core
// One layer and mip of an array texture: u_pick = (layer, mip, 0, 0).
in vec2 v_texcoord0;
out vec4 o_color;
uniform sampler2DArray s_layers;
uniform vec4 u_pick;

void main()
{
    o_color = textureLod(s_layers, vec3(v_texcoord0, u_pick.x), u_pick.y);
}

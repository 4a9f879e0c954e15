#version 330 core
// A distance-field glyph: the distance is the page channel the mask picks; inside the edge cut-off the glyph's
// colour, between the outline cut-off and the edge the outline colour, outside nothing. The colour matrix of
// the draw applies last.
in vec2 v_texcoord0;
in vec3 v_texcoord1;
in vec4 v_color0;
in vec4 v_texcoord2;
out vec4 o_color;
uniform sampler2D SAMPLER0;
uniform sampler2D SAMPLER1;
uniform sampler2D SAMPLER2;
uniform sampler2D SAMPLER3;
uniform sampler2D SAMPLER4;
uniform sampler2D SAMPLER5;
uniform sampler2D SAMPLER6;
uniform mat4 color_mat;
uniform vec4 outlinecolor;

vec4 PageTexel(int page, vec2 uv)
{
    // Samplers cannot be picked by a varying index in this GLSL version.
    if (page == 0)
        return texture(SAMPLER0, uv);
    if (page == 1)
        return texture(SAMPLER1, uv);
    if (page == 2)
        return texture(SAMPLER2, uv);
    if (page == 3)
        return texture(SAMPLER3, uv);
    if (page == 4)
        return texture(SAMPLER4, uv);
    if (page == 5)
        return texture(SAMPLER5, uv);
    return texture(SAMPLER6, uv);
}

void main()
{
    float distance = dot(PageTexel(int(v_texcoord1.x + 0.5), v_texcoord0), v_texcoord2);
    float edge = v_texcoord1.y;
    float outline = v_texcoord1.z;
    float width = max(fwidth(distance) * 0.5, 0.01);
    float inside = smoothstep(edge - width, edge + width, distance);
    float band = smoothstep(outline - width, outline + width, distance);
    vec4 colour = mix(vec4(outlinecolor.rgb, outlinecolor.a * v_color0.a), v_color0, inside);
    colour.a *= outline < edge ? band : inside;
    o_color = colour * color_mat;
}

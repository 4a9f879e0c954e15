#version 330 core
// The distance-field glyph of font_sdf, brightened by the draw's brightness map: the map's texel at the
// fragment's place along the region (params: u1, v1, u2, value) scales the colour.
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
uniform sampler2D SAMPLER7;
uniform mat4 color_mat;
uniform vec4 outlinecolor;
uniform vec4 params;

vec4 PageTexel(int page, vec2 uv)
{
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
    vec2 along = vec2(mix(params.x, params.z, v_texcoord0.x), params.y);
    colour.rgb *= texture(SAMPLER7, along).rgb * (1.0 + params.w);
    o_color = colour * color_mat;
}

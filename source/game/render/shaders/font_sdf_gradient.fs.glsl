#version 330 core
#include "font_sdf.glsli"
#include "font_sdf_gradient.glsli"

#version 330 core
// The ground of one layer, its mask read.
#include "ground.glsli"
#include "ground_base.glsli"

#version 330 core
// The ground's own light, its mask read.
#include "ground_lights.glsli"

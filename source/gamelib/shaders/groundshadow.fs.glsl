#version 330 core
// The ground with the entities' shadows, its mask read.
#include "ground.glsli"
#include "groundshadow.glsli"

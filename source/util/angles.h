#pragma once
// Angles in radians, except where a name says degrees.

// a - b brought into [-pi, pi).
float AngleDifference(float a, float b);
// Into [-pi, pi); both -pi and pi end at -pi.
float WrapAngle(float x);
// Degrees into [-180, 180]: 360 is added while below -180 and taken off while above 180.
float NormalizeAngleDegrees(float degrees);

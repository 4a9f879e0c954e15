#pragma once
// Angles in radians.

// a - b brought into [-pi, pi).
float AngleDifference(float a, float b);
// Into [-pi, pi); both -pi and pi end at -pi.
float WrapAngle(float x);

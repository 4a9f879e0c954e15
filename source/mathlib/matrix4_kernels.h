#pragma once
// The vector forms of the matrix product and transpose behind Matrix4::Multiply and Matrix4::Transposed: the
// baseline for every x86-64 processor, and on processors with AVX the same operations in its encoding, chosen
// once at the first call. Both give the element-wise forms' results to the bit; tests compare them.

#include "mathlib/matrix4.h"

#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
#define ZARN_MATRIX_WIDE_KERNELS 1
#else
#define ZARN_MATRIX_WIDE_KERNELS 0
#endif

namespace zarn::matrixkernels
{

#if defined(__SSE__) || defined(_M_X64) || defined(_M_AMD64)
void MultiplyBaseline(Matrix4& out, const Matrix4& a, const Matrix4& b);
void TransposedBaseline(Matrix4& out, const Matrix4& m);
#endif
#if ZARN_MATRIX_WIDE_KERNELS
void MultiplyWide(Matrix4& out, const Matrix4& a, const Matrix4& b);
void TransposedWide(Matrix4& out, const Matrix4& m);
#endif
// Whether Multiply and Transposed take the wide forms on this processor.
bool HasWideKernels();

} // namespace zarn::matrixkernels

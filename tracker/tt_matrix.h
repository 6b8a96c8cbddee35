#pragma once
// Fixed-size single-precision matrix helpers on row-major float arrays. Each
// writes into caller-supplied storage, which may not alias an input unless a
// helper says so. No allocation.

#include <cstdint>

// General shapes: C (m x p) = A (m x n) * B (n x p).
void tt_matMul(const float* a, const float* b, float* c, int m, int n, int p);
// C (m x p) = A (m x n) * B^T, B is (p x n).
void tt_matMulTransposed(const float* a, const float* b, float* c, int m, int n, int p);
// y (m) = A (m x n) * x (n).
void tt_matVec(const float* a, const float* x, float* y, int m, int n);
// C = A + B, C = A - B element-wise over count floats (may alias).
void tt_matAdd(const float* a, const float* b, float* c, int count);
void tt_matSub(const float* a, const float* b, float* c, int count);
// A := (A + A^T) / 2 for an n x n matrix, in place.
void tt_matSymmetrise(float* a, int n);
// Identity n x n.
void tt_matIdentity(float* a, int n);
// Inverse of a 3x3 by cofactors; returns the determinant. A zero determinant
// leaves `inv` untouched.
float tt_matInverse3(const float* a, float* inv);
// Inverse of a 2x2; returns 0 (and leaves `inv` untouched) when singular,
// else 1.
int tt_matInverse2(const float* a, float* inv);
// C (6x2) = A (6x2) * B^-1 (B 2x2). Returns 0 and leaves C untouched when B is
// singular, else 1.
int tt_matMulInverse2(const float* a, const float* b, float* c);

/*
 * Multiplies, adds, subtracts, averages and inverts small float matrices stored row by row, so
 * element (i, j) of a matrix with p columns sits at i * p + j. The routines hold no state and
 * check neither pointers nor sizes. tt_matMulInverse2 chains tt_matInverse2 and tt_matMul; the
 * others stand alone.
 */
#include "tt_matrix.h"

void tt_matMul(const float* a, const float* b, float* c, int m, int n, int p)
{
    for (int i = 0; i < m; ++i)
        for (int j = 0; j < p; ++j) {
            float s = 0.0f;
            for (int k = 0; k < n; ++k)
                s += a[i * n + k] * b[k * p + j];
            // Stored while later sums still read a and b, which is why c needs its own storage.
            c[i * p + j] = s;
        }
}

void tt_matMulTransposed(const float* a, const float* b, float* c, int m, int n, int p)
{
    for (int i = 0; i < m; ++i)
        for (int j = 0; j < p; ++j) {
            float s = 0.0f;
            // Row j of b serves as column j of its transpose, so both operands are walked
            // contiguously.
            for (int k = 0; k < n; ++k)
                s += a[i * n + k] * b[j * n + k];
            c[i * p + j] = s;
        }
}

void tt_matVec(const float* a, const float* x, float* y, int m, int n)
{
    for (int i = 0; i < m; ++i) {
        float s = 0.0f;
        for (int k = 0; k < n; ++k)
            s += a[i * n + k] * x[k];
        y[i] = s;
    }
}

void tt_matAdd(const float* a, const float* b, float* c, int count)
{
    for (int i = 0; i < count; ++i)
        c[i] = a[i] + b[i];
}

void tt_matSub(const float* a, const float* b, float* c, int count)
{
    for (int i = 0; i < count; ++i)
        c[i] = a[i] - b[i];
}

void tt_matSymmetrise(float* a, int n)
{
    // The diagonal is skipped because it is its own mean. A pair of 2 and 4 becomes 3 and 3.
    for (int i = 0; i < n; ++i)
        for (int j = i + 1; j < n; ++j) {
            const float m = (a[i * n + j] + a[j * n + i]) / 2.0f;
            a[i * n + j] = m;
            a[j * n + i] = m;
        }
}

void tt_matIdentity(float* a, int n)
{
    for (int i = 0; i < n * n; ++i)
        a[i] = 0.0f;
    for (int i = 0; i < n; ++i)
        a[i * n + i] = 1.0f;
}

float tt_matInverse3(const float* a, float* inv)
{
    const float c00 = a[4] * a[8] - a[5] * a[7];
    const float c01 = a[5] * a[6] - a[3] * a[8];
    const float c02 = a[3] * a[7] - a[4] * a[6];
    // Expands along the first row. The same three cofactors later fill the first column of the
    // inverse, because the adjugate is the transposed cofactor matrix.
    const float det = a[0] * c00 + a[1] * c01 + a[2] * c02;
    if (det == 0.0f)
        return det;
    const float d = 1.0f / det;
    inv[0] = c00 * d;
    inv[1] = (a[2] * a[7] - a[1] * a[8]) * d;
    inv[2] = (a[1] * a[5] - a[2] * a[4]) * d;
    inv[3] = c01 * d;
    inv[4] = (a[0] * a[8] - a[2] * a[6]) * d;
    inv[5] = (a[2] * a[3] - a[0] * a[5]) * d;
    inv[6] = c02 * d;
    inv[7] = (a[1] * a[6] - a[0] * a[7]) * d;
    inv[8] = (a[0] * a[4] - a[1] * a[3]) * d;
    return det;
}

int tt_matInverse2(const float* a, float* inv)
{
    const float det = a[0] * a[3] - a[1] * a[2];
    if (det == 0.0f)
        return 0;
    inv[0] = a[3] / det;
    inv[1] = -a[1] / det;
    inv[2] = -a[2] / det;
    inv[3] = a[0] / det;
    return 1;
}

int tt_matMulInverse2(const float* a, const float* b, float* c)
{
    // The inverse goes to a local array, so c is first written after b has proved invertible.
    float inv[4];
    if (!tt_matInverse2(b, inv))
        return 0;
    tt_matMul(a, inv, c, 6, 2, 2);
    return 1;
}

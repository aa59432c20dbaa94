#include "engine/voice/LaneMix.h"

#if defined(__SSE2__) || defined(_M_X64)
 #include <xmmintrin.h>
 #define TAVRIN_LANE_MIX_SSE 1
#endif

void addLanes (const float* rows, int rowLength, const float* const* gains, int voices, float* y, int n) noexcept
{
    int i = 0;

#if TAVRIN_LANE_MIX_SSE
    // Four samples at a time: four rows of four lanes turn into four lanes of four samples,
    // so each voice's samples meet their gains and the output side by side.
    for (; i + 4 <= n; i += 4)
    {
        const float* const r = rows + i * rowLength;
        __m128 lane[8];

        for (int block = 0; block < 2 && block * 4 < voices; ++block)
        {
            const float* const b = r + block * 4;
            __m128 a0 = _mm_loadu_ps (b), a1 = _mm_loadu_ps (b + rowLength);
            __m128 a2 = _mm_loadu_ps (b + 2 * rowLength), a3 = _mm_loadu_ps (b + 3 * rowLength);
            _MM_TRANSPOSE4_PS (a0, a1, a2, a3);
            lane[block * 4] = a0;
            lane[block * 4 + 1] = a1;
            lane[block * 4 + 2] = a2;
            lane[block * 4 + 3] = a3;
        }

        __m128 sum = _mm_loadu_ps (y + i);

        for (int v = 0; v < voices; ++v)
            sum = _mm_add_ps (sum, _mm_mul_ps (lane[v], _mm_loadu_ps (gains[v] + i)));

        _mm_storeu_ps (y + i, sum);
    }
#endif

    for (; i < n; ++i)
    {
        const float* const r = rows + i * rowLength;
        float sum = y[i];

        for (int v = 0; v < voices; ++v)
            sum += r[v] * gains[v][i];

        y[i] = sum;
    }
}

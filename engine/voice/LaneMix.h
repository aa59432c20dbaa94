#pragma once

/** Adds n samples of the voices held in rows of lanes to y: row i (rowLength floats apart)
    holds sample i of voice v in lane v; each voice is scaled by its own gains[v][i] and the
    voices are added in lane order, sample by sample, so the sum rounds exactly as adding one
    voice after another would. voices <= 8; rowLength >= 8 where voices > 4. */
void addLanes (const float* rows, int rowLength, const float* const* gains, int voices, float* y, int n) noexcept;

#pragma once

// A problem that the multigrid cycle driver can run: the driver only calls these operations
// in a fixed order and knows nothing of what they compute.

#include <cstdint>

class TensorField
{
public:
    virtual void smooth(int level) = 0;
    virtual void init_level0() = 0;
    virtual void set_init_guess() = 0;
    virtual void calc_next_level_residual(int level) = 0;
    virtual double residual() = 0;
    virtual void zero_next_level(int level) = 0;
    virtual void add_prolonged_prev_level(int level) = 0;
    virtual void advance_in_time() = 0;
    virtual ~TensorField() {}

    // Read by Field_MGN at the start of each call; a subclass may change it between calls.
    int32_t m_numLevels = 0;
};

// Runs up to `cycles` V-cycles on the field with `nu` relaxation sweeps per level on the way
// down and up and 5 * nu on the coarsest level. Stops early after a cycle whose residual is
// larger than the previous one. Errors raised by the field pass through unchanged.
void Field_MGN(TensorField* field, int nu, int cycles);

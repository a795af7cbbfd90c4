/*
 * Drives multigrid V-cycles: relax each level and pass its residual down, relax longest on the
 * coarsest, then correct and relax back up to level 0.
 */
#include "algorithms/TensorField.h"

void Field_MGN(TensorField* field, int nu, int cycles)
{
    const int levels = field->m_numLevels;
    field->set_init_guess();
    const int top = levels - 1;
    // A field without levels has nothing to relax.
    if (cycles < 1 || top < 0)
        return;

    double previousResidual = 100000.0;
    for (int cycle = 0; cycle < cycles; ++cycle) {
        if (top > 0) {
            field->init_level0();
            for (int l = 0; l < top; ++l) {
                for (int i = 0; i < nu; ++i)
                    field->smooth(l);
                field->calc_next_level_residual(l);
            }
        }
        // With a single level these sweeps are the cycle's only relaxation: nu = 2 gives 10.
        for (int i = 0; i < 5 * nu; ++i)
            field->smooth(top);
        for (int l = top - 1; l >= 0; --l) {
            field->add_prolonged_prev_level(l);
            if (l == 0)
                field->init_level0();
            for (int i = 0; i < nu; ++i)
                field->smooth(l);
        }
        // The first cycle is compared with 100000, so a larger residual ends the run there.
        if (field->residual() > previousResidual)
            break;
        previousResidual = field->residual();
    }
}

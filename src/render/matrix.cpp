// The matrices handed to the driver's fixed-function state.
#include "render/matrix.h"

#include <epoxy/gl.h>

// Loads the global matrices into OpenGL, building the modelview product in a local array while
// current_matrix is redirected; both functions leave GL_MODELVIEW selected.
void matrix_send_modelview() {
    float* saved = current_matrix;
    float combined[16];
    current_matrix = combined;
    matrix_load(model_matrix);
    matrix_multiply(view_matrix);
    current_matrix = saved;
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixf(combined);
}

void matrix_send_projection() {
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixf(projection_matrix);
    glMatrixMode(GL_MODELVIEW);
}

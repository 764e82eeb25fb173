// matrix: the matrices (base/matrix.h) handed to the driver.
#pragma once

#include "base/matrix.h"

// OpenGL's modelview <- view_matrix * model_matrix.
void matrix_send_modelview();
// OpenGL's projection <- projection_matrix.
void matrix_send_projection();

// matrix: the three transformation matrices, kept on the CPU: pure math,
// no driver (render/matrix.h sends them to it).
//
// Matrices are 16 floats in column-major order (element row r, column c at
// index 4c + r), the layout OpenGL takes. Every operation acts on
// `current_matrix`; "post-multiply by X" means M <- M * X,
// so X acts on a vertex before M does, like the fixed-function calls.
//
// One stack of MATRIX_STACK_DEPTH entries is shared by all three matrices: a
// pop writes into whatever matrix is current at that moment.
#pragma once

constexpr int MATRIX_STACK_DEPTH = 8;

extern float model_matrix[16];
extern float view_matrix[16];
extern float projection_matrix[16];
extern float* current_matrix; // starts at view_matrix

void matrix_select(float* matrix);
void matrix_identity();
void matrix_load(const float* a);
// M <- A * M: A acts after M. Used to build projection * view * model.
void matrix_multiply(const float* a);
void matrix_translate(float x, float y, float z);
void matrix_rotate(float angle_degrees, float x, float y, float z); // zero axis: no change
void matrix_scale(float sx, float sy, float sz);
void matrix_scale_uniform(float s);
void matrix_ortho(float left, float right, float bottom, float top, float near_plane, float far_plane);
void matrix_perspective(float fovy_degrees, float aspect, float near_plane, float far_plane);
void matrix_look_at(double eye_x, double eye_y, double eye_z, double target_x, double target_y,
                    double target_z, double up_x, double up_y, double up_z);
// Two rotations that turn the local +x axis onto the direction.
void matrix_face(float dx, float dy, float dz);
// v <- M * v with x, y, z divided by the new w (w keeps the undivided value).
void matrix_transform_point(float* v);
// Overflow and underflow log at FATAL and change nothing; the program goes on.
void matrix_push();
void matrix_pop();
int matrix_stack_depth();

// The eye point in world coordinates of view_matrix (a rotation and a
// translation, as the camera builds it).
void matrix_view_eye(float eye[3]);

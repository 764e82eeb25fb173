// The matrix stack. All composition happens here, on the CPU, so that
// culling, model boxes, screen rectangles and the players' pose can read the
// matrices back; render sends them to the driver (render/matrix.h).
#include "base/matrix.h"

#include "base/log.h"

#include <cmath>
#include <cstring>

// Stored column-major: row r of column c is at [4 * c + r], so the translation sits at 12 to 14.
float model_matrix[16];
float view_matrix[16];
float projection_matrix[16];
// The operations below work in place through this pointer. matrix_select copies nothing, so the
// selected array must outlive its use.
float* current_matrix = view_matrix;

namespace {

constexpr float PI_F = 3.1415927f;

// One stack serves whichever matrix is selected. matrix_pop writes to the matrix selected at that
// moment, so a push and its pop need the same selection.
float stack[MATRIX_STACK_DEPTH][16];
int depth;

float radians(float degrees) { return degrees / 180.0f * PI_F; }

// M <- M * B with B given column-major.
void post_multiply(const float* b) {
    float* m = current_matrix;
    // Built aside because each result entry needs a whole row of the old matrix.
    float r[16];
    for (int c = 0; c < 4; c++)
        for (int row = 0; row < 4; row++) {
            float sum = 0;
            for (int k = 0; k < 4; k++)
                sum += m[4 * k + row] * b[4 * c + k];
            r[4 * c + row] = sum;
        }
    memcpy(m, r, sizeof r);
}

} // namespace

void matrix_select(float* matrix) { current_matrix = matrix; }

void matrix_identity() {
    memset(current_matrix, 0, 16 * sizeof(float));
    current_matrix[0] = current_matrix[5] = current_matrix[10] = current_matrix[15] = 1.0f;
}

// memmove allows `a` to be the current matrix itself.
void matrix_load(const float* a) { memmove(current_matrix, a, 16 * sizeof(float)); }

// M <- A * M, the opposite side from post_multiply: `a` acts after the transforms already in M,
// whereas translate, rotate and scale act before them.
void matrix_multiply(const float* a) {
    float* m = current_matrix;
    float r[16];
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++) {
            float sum = 0;
            for (int k = 0; k < 4; k++)
                sum += m[4 * i + k] * a[4 * k + j];
            r[4 * i + j] = sum;
        }
    memcpy(m, r, sizeof r);
}

void matrix_translate(float x, float y, float z) {
    float* m = current_matrix;
    // M * T changes column 3 alone. The offset passes through the existing axes: after a scale by
    // 2, moving x by 1 adds 2.
    for (int i = 0; i < 4; i++)
        m[12 + i] += x * m[i] + y * m[4 + i] + z * m[8 + i];
}

void matrix_rotate(float angle, float x, float y, float z) {
    float len = sqrtf(x * x + y * y + z * z);
    // A zero axis has no direction; leaving the matrix alone avoids dividing by zero.
    if (len == 0.0f)
        return;
    if (len != 1.0f) {
        x /= len;
        y /= len;
        z /= len;
    }
    // Positive angles turn counter-clockwise seen from the axis tip: 90 degrees about z gives c =
    // 0, s = 1, and column 0 becomes (0, 1, 0), so x lands on y.
    float a = radians(angle);
    float c = cosf(a), s = sinf(a), t = 1.0f - c;
    // R in column-major order, column 3 the identity's.
    float r[16] = {
        x * x * t + c,     y * x * t + z * s, z * x * t - y * s, 0,
        x * y * t - z * s, y * y * t + c,     z * y * t + x * s, 0,
        x * z * t + y * s, y * z * t - x * s, z * z * t + c,     0,
        0,                 0,                 0,                 1,
    };
    post_multiply(r);
}

void matrix_scale(float sx, float sy, float sz) {
    float* m = current_matrix;
    for (int i = 0; i < 4; i++) {
        m[i] *= sx;
        m[4 + i] *= sy;
        m[8 + i] *= sz;
    }
}

void matrix_scale_uniform(float s) {
    // The first 12 floats are columns 0 to 2; the translation in column 3 must stay unscaled.
    for (int i = 0; i < 12; i++)
        current_matrix[i] *= s;
}

void matrix_ortho(float l, float r, float b, float t, float n, float f) {
    float* m = current_matrix;
    // The offsets are in the final -1 to 1 range, so they must be applied before the columns are
    // scaled. For l = 0, r = 800, tx is -1 and the x scale 0.0025: x = 0 maps to -1 and x = 800 to
    // 1.
    float tx = -(r + l) / (r - l), ty = -(t + b) / (t - b), tz = -(f + n) / (f - n);
    for (int i = 0; i < 4; i++)
        m[12 + i] += tx * m[i] + ty * m[4 + i] + tz * m[8 + i];
    for (int i = 0; i < 4; i++) {
        m[i] *= 2.0f / (r - l);
        m[4 + i] *= 2.0f / (t - b);
        m[8 + i] *= -2.0f / (f - n);
    }
}

void matrix_perspective(float fovy, float aspect, float n, float f) {
    float* m = current_matrix;
    float k = 1.0f / tanf(radians(fovy) / 2.0f);
    // These map depth to -1 at the near plane and 1 at the far one. With n = 1, f = 3, p is -2 and
    // q is -3: z = -1 gives -1 / 1, z = -3 gives 3 / 3.
    float p = (f + n) / (n - f), q = 2.0f * f * n / (n - f);
    for (int i = 0; i < 4; i++) {
        m[i] *= k / aspect;
        m[4 + i] *= k;
        // Both old columns are saved, as each new one is built from them. Subtracting c3 is what
        // puts -z into w.
        float c2 = m[8 + i], c3 = m[12 + i];
        m[8 + i] = p * c2 - c3;
        m[12 + i] = q * c2;
    }
}

namespace {

void normalize(double* v) {
    double len = sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (len != 0.0)
        for (int i = 0; i < 3; i++)
            v[i] /= len;
}

void cross(const double* a, const double* b, double* out) {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

} // namespace

void matrix_look_at(double ex, double ey, double ez, double tx, double ty, double tz, double ux,
                    double uy, double uz) {
    double fwd[3] = {tx - ex, ty - ey, tz - ez};
    double up[3] = {ux, uy, uz};
    normalize(fwd);
    normalize(up);
    double side[3], u[3];
    cross(fwd, up, side);
    normalize(side);
    // Recomputed from the other two axes, so the given up vector need not be perpendicular to the
    // view direction, only not parallel to it.
    cross(side, fwd, u);
    // Rows side, u, -fwd, written column-major.
    float r[16] = {
        (float)side[0], (float)u[0], (float)-fwd[0], 0,
        (float)side[1], (float)u[1], (float)-fwd[1], 0,
        (float)side[2], (float)u[2], (float)-fwd[2], 0,
        0,              0,           0,              1,
    };
    post_multiply(r);
    // Coming after the rotation in M * R * T, this acts on points first: the eye moves to the
    // origin, then the axes turn.
    matrix_translate((float)-ex, (float)-ey, (float)-ez);
}

void matrix_face(float dx, float dy, float dz) {
    float len = sqrtf(dx * dx + dy * dy + dz * dz);
    if (len != 0.0f) {
        dx /= len;
        dy /= len;
        dz /= len;
    }
    // Turns the x axis towards (dx, dz) about y; the second rotation then tilts it by the height.
    // For (0, 0, 1) the angle is -90 and x lands on z. asinf needs the unit length made above.
    matrix_rotate(-atan2f(dz, dx) * 180.0f / PI_F, 0, 1, 0);
    if (dy != 0.0f)
        matrix_rotate(asinf(dy) * 180.0f / PI_F, 0, 0, 1);
}

// v[3] is an input too, 1 for a position. It returns the w used for the divide, which under a
// plain matrix_perspective is -z, positive in front of the eye.
void matrix_transform_point(float* v) {
    const float* m = current_matrix;
    float x = v[0], y = v[1], z = v[2], w = v[3];
    float w2 = m[3] * x + m[7] * y + m[11] * z + m[15] * w;
    v[0] = (m[0] * x + m[4] * y + m[8] * z + m[12] * w) / w2;
    v[1] = (m[1] * x + m[5] * y + m[9] * z + m[13] * w) / w2;
    v[2] = (m[2] * x + m[6] * y + m[10] * z + m[14] * w) / w2;
    v[3] = w2;
}

void matrix_push() {
    // A refused push leaves `depth` as it was, so its matching pop would take an earlier entry.
    if (depth >= MATRIX_STACK_DEPTH) {
        log_fatal("Matrix stack overflow!");
        return;
    }
    memcpy(stack[depth++], current_matrix, 16 * sizeof(float));
}

void matrix_pop() {
    if (depth <= 0) {
        log_fatal("Matrix stack underflow!");
        return;
    }
    memcpy(current_matrix, stack[--depth], 16 * sizeof(float));
}

int matrix_stack_depth() { return depth; }

void matrix_view_eye(float eye[3]) {
    // view = [R t]: the eye is -R^T t.
    const float* m = view_matrix;
    // Column j of the rotation dotted with the translation. The transpose is the inverse only for
    // a pure rotation, so view_matrix must hold no scale. An unturned view with m[14] = -5 gives
    // eye z = 5.
    for (int j = 0; j < 3; j++)
        eye[j] = -(m[4 * j] * m[12] + m[4 * j + 1] * m[13] + m[4 * j + 2] * m[14]);
}

// Object translations between x, y, z and theta, phi, r.
#include "brannow_polar.h"

#include <cmath>
#include <cstdio>

#include "brannow_state.h"

namespace {
const double kPi = 3.14159265358979323846;
}

void cartesian_to_polar(void) {
  MP_path *o = object_path;
  for (int i = 0; o && i < o->num_points; i++) {
    double x = MP_value_read(o, i, "tx"), y = MP_value_read(o, i, "ty"), z = MP_value_read(o, i, "tz");
    // theta is measured from -z toward -x in degrees. (0, 0, -5) gives theta 0, phi 0, r 5; (-5,
    // 0, 0) gives theta 90.
    double theta = std::atan2(-x, -z) * 180.0 / kPi;
    double phi = std::atan2(y, std::sqrt(x * x + z * z)) * 180.0 / kPi;
    double r = std::sqrt(x * x + y * y + z * z);
    MP_value_write(o, i, "tx", float(theta));
    MP_value_write(o, i, "ty", float(phi));
    MP_value_write(o, i, "tz", float(r));
    // Only the first key is printed, before and after conversion.
    if (i == 0) {
      std::printf("x y z %10.5f %10.5f %10.5f\n", x, y, z);
      std::printf("t p r %10.5f %10.5f %10.5f\n", theta, phi, r);
    }
  }
  // object_matrix is told that tx, ty, tz now hold theta, phi, r.
  polar_mode = 1;
}

// Turns the keys back in place through polar_to_xyz and sets polar_mode to 0.
void polar_to_cartesian(void) {
  MP_path *o = object_path;
  for (int i = 0; o && i < o->num_points; i++) {
    float theta = MP_value_read(o, i, "tx"), phi = MP_value_read(o, i, "ty"), r = MP_value_read(o, i, "tz");
    float xyz[3];
    polar_to_xyz(theta, phi, r, xyz);
    MP_value_write(o, i, "tx", xyz[0]);
    MP_value_write(o, i, "ty", xyz[1]);
    MP_value_write(o, i, "tz", xyz[2]);
    if (i == 0) {
      // Printed as the radians the conversion works in, turned back into degrees.
      double t = theta * kPi / 180.0 + kPi, p = phi * kPi / 180.0;
      std::printf("t p r %10.5f %10.5f %10.5f\n", (t - kPi) * 180.0 / kPi, p * 180.0 / kPi, double(r));
      std::printf("x y z %10.5f %10.5f %10.5f\n", xyz[0], xyz[1], xyz[2]);
    }
  }
  polar_mode = 0;
}

void polar_to_xyz(float theta, float phi, float r, float xyz[3]) {
  // The extra 180 degrees inverts cartesian_to_polar: theta 0, phi 0, r 5 gives sin(pi)=0 and
  // cos(pi)=-1, so (0, 0, -5).
  double t = theta * kPi / 180.0 + kPi;
  double p = phi * kPi / 180.0;
  xyz[0] = float(std::sin(t) * r * std::cos(p));
  xyz[1] = float(r * std::sin(p));
  xyz[2] = float(r * std::cos(t) * std::cos(p));
}

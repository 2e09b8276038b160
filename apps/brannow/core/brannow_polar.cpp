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
    double theta = std::atan2(-x, -z) * 180.0 / kPi;
    double phi = std::atan2(y, std::sqrt(x * x + z * z)) * 180.0 / kPi;
    double r = std::sqrt(x * x + y * y + z * z);
    MP_value_write(o, i, "tx", float(theta));
    MP_value_write(o, i, "ty", float(phi));
    MP_value_write(o, i, "tz", float(r));
    if (i == 0) {
      std::printf("x y z %10.5f %10.5f %10.5f\n", x, y, z);
      std::printf("t p r %10.5f %10.5f %10.5f\n", theta, phi, r);
    }
  }
  polar_mode = 1;
}

void polar_to_cartesian(void) {
  MP_path *o = object_path;
  for (int i = 0; o && i < o->num_points; i++) {
    double theta = MP_value_read(o, i, "tx") * kPi / 180.0 + kPi;
    double phi = MP_value_read(o, i, "ty") * kPi / 180.0;
    double r = MP_value_read(o, i, "tz");
    float x = float(std::sin(theta) * r * std::cos(phi));
    float y = float(r * std::sin(phi));
    float z = float(r * std::cos(theta) * std::cos(phi));
    MP_value_write(o, i, "tx", x);
    MP_value_write(o, i, "ty", y);
    MP_value_write(o, i, "tz", z);
    if (i == 0) {
      std::printf("t p r %10.5f %10.5f %10.5f\n", (theta - kPi) * 180.0 / kPi, phi * 180.0 / kPi, r);
      std::printf("x y z %10.5f %10.5f %10.5f\n", x, y, z);
    }
  }
  polar_mode = 0;
}

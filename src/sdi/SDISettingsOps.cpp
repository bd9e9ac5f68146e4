// Everything a firmware update must keep: read it all before, write it back after, and bring an
// old nine-value calibration into the six-value form the new firmware expects.
#include <cstdio>
#include <cstring>

#include "common/CorvCodes.h"
#include "log/CorvLog.h"
#include "sdi/CorvSDI12.h"
#include "sdi/SDIDetail.h"

using namespace corv;
using namespace sdi_detail;

namespace {
constexpr int32_t kNewCalibrationVersion = 340;
}

int32_t SDIGetSensorSettings(CorvSDI12& sdi) {
  sdi.sensorInfo[0] = '\0';
  sdi.calibrationX4[0] = '\0';
  sdi.calibrationXa[0] = '\0';
  sdi.serialNumber[0] = '\0';
  sdi.version = 0;
  sdi.address = '0';
  sdi.sensorType = 0;

  int32_t r = SDIGetSensorVersion(sdi);
  if (r < 0) return r;
  SDIGetSensorType(sdi);
  // A sensor without a serial number says so (0); a failed read would lose the number it has.
  r = SDIGetSensorSN(sdi);
  if (r < 0) return r;
  r = SDIGetSensorCalibration(sdi);
  if (r < 0) return r;
  if ((sdi.sensorType == 'u' || sdi.sensorType == 't') && sdi.version < kNewCalibrationVersion) {
    SDIConvertOldCalibration(sdi);
  }
  return kOk;
}

int32_t SDISetSensorSettings(CorvSDI12& sdi) {
  SDISetSensorSN(sdi);
  const int32_t r1 = SDISetSensorAddress(sdi, sdi.address);
  const int32_t r2 = SDISetSensorCalibration(sdi, sdi.calibrationX4);
  if (r2 < 0) return r2;
  if (r1 < 0) return r1;
  return kOk;
}

int32_t SDIConvertOldCalibration(CorvSDI12& sdi) {
  if (sdi.version >= kNewCalibrationVersion) return kNothing;
  float x[9] = {};
  const int read = std::sscanf(sdi.calibrationX4, "%f %f %f %f %f %f %f %f %f", &x[0], &x[1], &x[2], &x[3],
                               &x[4], &x[5], &x[6], &x[7], &x[8]);
  float y1 = 0, y2 = 0, y3 = 0, y4 = 0;
  if (read == 9) {
    const float span = x[2] - x[1];
    if (span == 0.0f) {
      // No slope can be derived; keep the sensor's own string rather than write infinities.
      CORV_LOG(sdi.log, kLogProtocol, kSource,
               "SDIConvertOldCalibration can't convert \"%s\": second and third values are equal", sdi.calibrationX4);
      return kErrNotRecognised;
    }
    y1 = -1000.0f * x[1] / span;
    y2 = 1000.0f / span;
    y3 = 0.0f;
    y4 = (x[4] + x[5]) * 0.5f;
  }
  char text[256];
  std::snprintf(text, sizeof text, "%0.3f %0.6e %0.6e %0.6e %0.1f %0.1f", static_cast<double>(x[0]),
                static_cast<double>(y1), static_cast<double>(y2), static_cast<double>(y3), static_cast<double>(y4),
                static_cast<double>(x[8]));
  std::snprintf(sdi.calibrationX4, sizeof sdi.calibrationX4, "%s", text);
  CORV_LOG(sdi.log, kLogProtocol, kSource, "SDIConvertOldCalibration converted X4 to \"%s\"", sdi.calibrationX4);
  return kOk;
}

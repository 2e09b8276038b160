// The peer of the batch steadying bench: the same frames read, resampled through the same
// matrices with OpenCV's windowed sinc (Lanczos-4) on one thread, and written, as one process.
//
//   brannow_steady_opencv LIST
//
// LIST holds one line per frame: input, output and the 2 x 3 matrix (row by row) that maps
// input pixels to output pixels in OpenCV's top-down rows.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: brannow_steady_opencv LIST\n");
    return 2;
  }
  cv::setNumThreads(1);
  std::ifstream list(argv[1]);
  std::string line;
  // TIFF output in the same coding as the tracker's writer (LZW).
  const std::vector<int> params = {cv::IMWRITE_TIFF_COMPRESSION, 5};
  while (std::getline(list, line)) {
    std::istringstream in(line);
    std::string from, to;
    double m[6];
    if (!(in >> from >> to >> m[0] >> m[1] >> m[2] >> m[3] >> m[4] >> m[5])) continue;
    cv::Mat src = cv::imread(from, cv::IMREAD_UNCHANGED);
    if (src.empty()) {
      std::fprintf(stderr, "cannot read %s\n", from.c_str());
      return 1;
    }
    cv::Mat dst;
    const cv::Mat matrix = (cv::Mat_<double>(2, 3) << m[0], m[1], m[2], m[3], m[4], m[5]);
    cv::warpAffine(src, dst, matrix, src.size(), cv::INTER_LANCZOS4, cv::BORDER_CONSTANT, cv::Scalar());
    const bool tiff = to.size() > 4 && to.compare(to.size() - 4, 4, ".tif") == 0;
    if (!cv::imwrite(to, dst, tiff ? params : std::vector<int>())) {
      std::fprintf(stderr, "cannot write %s\n", to.c_str());
      return 1;
    }
  }
  return 0;
}

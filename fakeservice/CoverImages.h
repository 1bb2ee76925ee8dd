#pragma once
// Small real images for the fake's cover addresses, encoded at run time.
#include <cstdint>
#include <string>

namespace fakeservice {

// A square gradient whose colours follow `seed`, encoded as JPEG or PNG bytes.
std::string MakeJpeg(int size, std::uint32_t seed);
std::string MakePng(int size, std::uint32_t seed);

}  // namespace fakeservice

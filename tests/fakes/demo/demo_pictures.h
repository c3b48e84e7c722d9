// fakes/demo/demo_pictures.h
//
// The pictures of the demo's offers and order lines, served by a loopback
// host of their own: every "/pictures/<name>.png" is a small PNG in a
// colour of its name, so each offer shows a picture of its own, and an
// offer copy can fetch its source picture from there. Test and demo builds
// let the page show pictures of the loopback origins the stand-ins name
// (KARTONIX_TEST_PICTURE_ORIGINS); other builds show only https ones.
#pragma once

#include <string>
#include <string_view>

#include "fakes/loopback_server.h"

namespace kx::fakes::demo {

// The PNG of `name`: 96 pixels square, a plain field with a rounded shape
// in a lighter tone, both from the name.
std::string demo_picture_png(std::string_view name);

class DemoPictureHost {
 public:
  DemoPictureHost();
  // The address of the picture of `name` (letters, digits, "-" and "_").
  std::string url(std::string_view name) const;
  // "http://127.0.0.1:{port}"
  std::string origin() const { return server_.base_url(); }

 private:
  LoopbackServer server_;
};

}  // namespace kx::fakes::demo

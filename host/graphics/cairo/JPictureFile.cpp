/*
 * Writes one picture to disk by handing the caller's paint function a JGraphics over a suitable
 * target. The path's ending chooses the route: SVG collects elements as text and wraps them in a
 * document, while PNG paints onto an in-memory cairo surface that is encoded at the end. Failures
 * on either route surface as JPictureError carrying the path.
 */
#include "JPictureFile.h"

#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>

#include "JCairoTarget.h"
#include "JSvgWriter.h"

namespace jhost {

namespace {

// Returns the part from the last dot on, dot included: "a/b.PNG" gives ".png". A dot in a folder
// name counts too, so "v.2/name" gives ".2/name", which matches no format.
std::string lowerEnding(const std::string& path) {
  const std::size_t dot = path.rfind('.');
  if (dot == std::string::npos) return "";
  std::string ending = path.substr(dot);
  // The lambda takes unsigned char because std::tolower is undefined for negative values, which
  // plain char can yield for non-ASCII bytes.
  std::transform(ending.begin(), ending.end(), ending.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ending;
}

// Owns a cairo surface and its context for one picture.
struct Canvas {
  // Takes over the caller's reference to the surface; the destructor releases it even when
  // painting throws.
  Canvas(cairo_surface_t* surface) : surface(surface), cr(cairo_create(surface)) {}
  ~Canvas() {
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
  }
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  cairo_surface_t* surface;
  cairo_t* cr;
};

void check(cairo_status_t status, const std::string& path) {
  if (status != CAIRO_STATUS_SUCCESS) {
    throw JPictureError("cannot write picture '" + path + "': " + cairo_status_to_string(status));
  }
}

// An SVG picture is written as the live view writes its canvas (JSvgWriter): texts stay <text>
// elements a reader can search and select, where cairo's SVG surface would write glyph outlines.
void writeSvg(const std::string& path, int width, int height, double largestText,
              const std::function<void(JGraphics&)>& paint) {
  auto writer = std::make_shared<JSvgWriter>(largestText);
  JGraphics g(writer);
  // Painting finishes before the file is opened, so an exception from paint leaves an existing
  // file untouched.
  paint(g);
  const std::string w = std::to_string(width), h = std::to_string(height);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw JPictureError("cannot write picture '" + path + "': " + std::strerror(errno));
  out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << w << "\" height=\"" << h << "\" viewBox=\"0 0 " << w
      << " " << h << "\" font-family=\"DejaVu Sans, Verdana, sans-serif\">\n"
      << "<rect width=\"" << w << "\" height=\"" << h << "\" fill=\"#ffffff\"/>\n"
      << writer->text() << "\n</svg>\n";
  // Pushes buffered output out now, so that a full disk, say, shows in the stream state tested
  // next.
  out.flush();
  if (!out) throw JPictureError("cannot write picture '" + path + "': the write failed");
}

}  // namespace

JPictureFile::Format JPictureFile::formatOf(const std::string& path) {
  const std::string ending = lowerEnding(path);
  if (ending == ".png") return PNG;
  if (ending == ".svg") return SVG;
  throw JPictureError("cannot tell the picture format of '" + path +
                      "': name it FILE.png or FILE.svg");
}

void JPictureFile::write(const std::string& path, int width, int height, double largestText,
                         const std::function<void(JGraphics&)>& paint) {
  const Format format = formatOf(path);
  if (width <= 0 || height <= 0) {
    throw JPictureError("cannot write picture '" + path + "': it would be " +
                        std::to_string(width) + " x " + std::to_string(height) + " pixels");
  }
  if (format == SVG) {
    writeSvg(path, width, height, largestText, paint);
    return;
  }
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  Canvas canvas(surface);
  // Cairo reports a failed creation through the surface's status, not a null pointer.
  check(cairo_surface_status(canvas.surface), path);
  cairo_set_source_rgb(canvas.cr, 1, 1, 1);
  cairo_paint(canvas.cr);
  JGraphics g(std::make_shared<JCairoTarget>(canvas.cr, largestText));
  paint(g);
  // A cairo context keeps its first error, so one check after painting covers every call made on
  // it.
  check(cairo_status(canvas.cr), path);
  check(cairo_surface_write_to_png(canvas.surface, path.c_str()), path);
}

void JPictureFile::releaseSharedCaches() {
  // Cairo goes first because its cached fonts hold fontconfig objects, which must be released
  // before FcFini.
  cairo_debug_reset_static_data();
  FcFini();
}

}  // namespace jhost

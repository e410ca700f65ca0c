// JModuleObj: a module with ports, over JViewObj (a thing on the canvas); plug-in modules derive
// from JAddObj (JAddObj.h), which derives from it.
//
// Threads: the host calls every virtual operation below on its one host thread, except that
// broadcast, repaint, repaintView, calculateInputUpdate/calculateOutputUpdate, inputSet and the
// port counts may also be used by a module's own thread. A module's access runs on whichever
// thread broadcast the output (see host/runtime).
//
// Virtual slots after JObject's, in this order: startup, reset, close, getIExtent, paint,
// getProperties, updateProperty, inputTag, outputTag, calculateInputUpdate,
// calculateOutputUpdate, inputType, outputType, draw, access, inputAllowed, outputAllowed,
// inputArea, outputArea, inputFace, outputFace, inputPoint, outputPoint, engine, broadcast.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "JArray.h"
#include "JDataType.h"
#include "JGeometry.h"
#include "JGraphics.h"
#include "JLinkObj.h"
#include "JLinkSet.h"
#include "JModuleHost.h"
#include "JObject.h"
#include "JPortCount.h"
#include "JProperty.h"
#include "JRegion.h"
#include "JString.h"
#include "JViewObj.h"

// The host's own record of a module in its graph, and the graph that keeps it (defined by the
// runtime; opaque here).
namespace jhost {
struct ModuleEntry;
class ModuleGraph;
}  // namespace jhost

// Face codes of port edges.
enum JFace { FACE_LEFT = 0, FACE_TOP = 1, FACE_RIGHT = 2, FACE_BOTTOM = 3 };

class JModuleObj : public JViewObj {
 public:
  JModuleObj();
  // Copies the port counts and the canvas rectangle; the copy belongs to no host.
  JModuleObj(const JModuleObj& other);
  JModuleObj& operator=(const JModuleObj& other);
  ~JModuleObj() override;

  // --- virtual slots ---
  // Called once by the host after the module is built and restored. The base does nothing.
  virtual void startup();
  // The host's reset of a running graph. The base does nothing.
  virtual void reset();
  // The host asks the module to stop any activity of its own. The base does nothing.
  virtual void close();
  // The module's rectangle in device pixels for a drawing moved by (dx, dy) and scaled by
  // `scale`.
  virtual JRect getIExtent(double dx, double dy, double scale);
  // Draws the module: its frame, its ports and, inside, draw(). The host calls it for every
  // redraw.
  virtual void paint(JGraphics g, double dx, double dy, JRegion& region, double scale);
  // The module's properties. The base has none (an empty array).
  virtual JArray getProperties();
  // Takes an edited property; true when taken. The base takes none.
  virtual unsigned char updateProperty(JProperty& property);
  virtual JString inputTag(int port);
  virtual JString outputTag(int port);
  // Canvas area of input `port`, or with -1 of all inputs, that needs drawing again when ports
  // change.
  virtual JFRect calculateInputUpdate(int port);
  virtual JFRect calculateOutputUpdate(int port);
  virtual int inputType(int port);
  virtual int outputType(int port);
  // Draws the module's content inside the given rectangle (device pixels).
  virtual void draw(JGraphics g, int x, int y, int width, int height);
  // A link reads output `port`: the module stores an integer or hands over a block through
  // data's value-setting operation.
  virtual void access(int port, JLinkObj& link, const JDataType& data);
  virtual unsigned char inputAllowed(int port);
  virtual unsigned char outputAllowed(int port);
  virtual JFRect inputArea(int port);
  virtual JFRect outputArea(int port);
  virtual int inputFace(int port);
  virtual int outputFace(int port);
  virtual JFPoint inputPoint(int port, JLinkObj& link);
  virtual JFPoint outputPoint(int port, JLinkObj& link);
  // Input `port` has a new value; read it with link.access(data).
  virtual void engine(int port, JLinkObj& link);
  // The module has a new value on output `port`: the host reads it through access for each
  // link of the output and delivers it (host/runtime/Runtime.h gives the order). Ignored for a
  // port at or above the current output count, and when the module belongs to no host. Any
  // thread.
  virtual void broadcast(int port);

  // --- towards the host, any thread ---
  void repaint();
  void repaintView(const JFRect& area, int flag);
  JLinkSet inputSet(int port) const;
  JLinkSet outputSet(int port) const;

  // --- edge layout ---
  // The mark of `port` among `count` ports starting at `first` on one edge, spread over the
  // stretch from `start` to `start + length` (fractions of the edge), `depth` deep into the
  // module. Ports are centred in equal slots of the stretch.
  JFRect leftArea(int port, int first, int count, double start, double length, double depth);
  JFRect topArea(int port, int first, int count, double start, double length, double depth);
  JFRect rightArea(int port, int first, int count, double start, double length, double depth);
  JFRect bottomArea(int port, int first, int count, double start, double length, double depth);
  // Where a link meets that port: the middle of its slot on the edge itself.
  JFPoint leftPoint(int port, JLinkObj& link, int first, int count, double start, double length);
  JFPoint topPoint(int port, JLinkObj& link, int first, int count, double start, double length);
  JFPoint rightPoint(int port, JLinkObj& link, int first, int count, double start, double length);
  JFPoint bottomPoint(int port, JLinkObj& link, int first, int count, double start, double length);

  // Draws `text` centred in `rect`.
  void drawText(JGraphics g, const JString& text, const JRect& rect);

  // Inset of a module's content from its frame, in pixels (also the side of the socket
  // client's lamp).
  static int depth2;
  // Depth of the port marks of a module that keeps the default layout, in canvas units.
  static constexpr double defaultPortDepth = 6;

  // --- runtime binding ---
  void attachHost(JModuleHost* host, const std::string& name);
  void detachHost();
  JModuleHost* host() const { return host_.load(); }
  // The module's name in its graph ("" when it belongs to none).
  const std::string& name() const { return name_; }

  // Port counts; modules set them directly.
  JPortCount numInputs;
  JPortCount numOutputs;

 private:
  std::atomic<JModuleHost*> host_{nullptr};
  std::string name_;
  // The runtime's record of this module while it belongs to a graph, null otherwise, so that a
  // broadcast reaches its output's links without a look-up. No part of the contract: only the
  // runtime's graph sets and reads it, on the host thread. A copy of the module has none.
  friend class jhost::ModuleGraph;
  jhost::ModuleEntry* hostEntry_ = nullptr;
};

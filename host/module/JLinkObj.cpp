#include "JLinkObj.h"

#include <atomic>
#include <memory>
#include <typeinfo>

#include "JBlockData.h"
#include "JBytesData.h"
#include "JIntegerData.h"
#include "JModuleObj.h"

namespace {

// An empty owning referent kept per thread for the next block capture. A block output's access
// mostly stores a handle of its own into the variable, which lets go of the referent the
// variable had: without a spare every block capture would make an empty referent only to free
// it again at once. Initial-exec TLS as the debug scope's name: reached without a call into the
// dynamic loader.
#if defined(__ELF__) && defined(__GNUC__)
__attribute__((tls_model("initial-exec")))
#endif
thread_local std::shared_ptr<JBlockBytes> spareEmptyBytes;

// The 32-bit MinGW runtime may free a DLL's emulated thread-local storage before it runs that
// storage's destructors at a thread's exit; a worker thread that made block captures then let go
// of a spare that was no longer there. On Windows each capture makes its own empty referent.
#if defined(_WIN32)
constexpr bool kSparePerThread = false;
#else
constexpr bool kSparePerThread = true;
#endif

// The spare for this capture: the thread's own, or `local` where threads keep none.
std::shared_ptr<JBlockBytes>& spareFor(std::shared_ptr<JBlockBytes>& local) {
  if constexpr (kSparePerThread) {
    return spareEmptyBytes;
  } else {
    return local;
  }
}

// True when `spare` may be lent to the next capture: no handle but the spare holds it (a module
// that kept a copy of its variable would otherwise see the next capture's writes), and it is as
// a new empty block is (the module may have written into it before replacing it).
bool reusable(const std::shared_ptr<JBlockBytes>& spare) {
  if (spare.use_count() != 1) return false;
#if defined(__SANITIZE_THREAD__)
  // The count was read without ordering: a handle copied to another thread and released there
  // may have changed the bytes. An acquire fence orders that; ThreadSanitizer does not model
  // fences (and GCC refuses one under it), so that build takes a new referent every time.
  return false;
#else
  std::atomic_thread_fence(std::memory_order_acquire);
  const JBlockBytes& bytes = *spare;
  return bytes.owns && bytes.size == 0 && bytes.data == nullptr && bytes.owned.empty();
#endif
}

// The data object a block capture hands to the source's access: a JBlockData or JBytesData over
// the spare variable, whose value-setting operation takes the handed block's bytes as they are
// instead of assigning them into the variable, which would take a count and let one go again and
// enter two more handle guards (locked instructions, every one). An access that writes into the
// variable instead (through its JBlock&) is captured as before, from the variable.
template <class Data>
class CapturingData final : public Data {
 public:
  explicit CapturingData(JBlock& variable) : Data(variable) {}
  void setValue(const JBlock& block) const override { handed_ = block.referent(); }
  using Data::setValue;
  // The bytes of the last block handed over, null when none was.
  std::shared_ptr<JBlockBytes> takeHanded() const { return std::move(handed_); }

 private:
  mutable std::shared_ptr<JBlockBytes> handed_;
};

template <class Data>
std::shared_ptr<JBlockBytes> captureBlock(JModuleObj& from, int port, JLinkObj& link) {
  std::shared_ptr<JBlockBytes> local;
  std::shared_ptr<JBlockBytes>& spare = spareFor(local);
  // Checked here rather than after access, so that an access that threw leaves no spare behind
  // that is not as new.
  if (!spare || !reusable(spare)) spare = std::make_shared<JBlockBytes>();
  JBlock block = JBlock::adopt(spare);  // the variable access writes: valid, empty, ours alone
  const CapturingData<Data> data(block);
  from.access(port, link, data);
  if (std::shared_ptr<JBlockBytes> handed = data.takeHanded()) return handed;
  // The handle is ours alone, so its referent moves out without a count change.
  std::shared_ptr<JBlockBytes> bytes = block.releaseReferent();
  // The spare is the value when the module wrote into it (or kept its variable as it was).
  if (bytes == spare) spare.reset();
  return bytes;
}

// The variable of a data object that is exactly a JBlockData or a JBytesData, whose value-setting
// operation only assigns the block handed to it to the variable: a delivered block is then put
// into the variable itself, without a handle made for the call (whose guard, taken to copy it,
// is a locked instruction). Null for any other data object, a class derived from those among
// them, which may do more in its value-setting operation.
//
// The type is told by the address of its type_info, which the library defines once with the
// classes' out-of-line className: comparing type_info objects compares their names with strcmp
// when the addresses differ, once per block read. Where a platform gives one class two
// type_infos, a reader found by neither address takes the general path, which stores the same
// block.
JBlock* plainBlockVariable(const JDataType& data) {
  const std::type_info* type = &typeid(data);
  if (type == &typeid(JBlockData)) return &static_cast<JBlock&>(static_cast<const JBlockData&>(data));
  if (type == &typeid(JBytesData)) return &static_cast<JBlock&>(static_cast<const JBytesData&>(data));
  return nullptr;
}

// Bytes that lie over the module's memory are copied at capture: the module may change them as
// soon as the broadcast returns.
void ownBytes(std::shared_ptr<JBlockBytes>& bytes) {
  if (!bytes->owns) bytes = JBlock::fromBytes(bytes->data, bytes->size).releaseReferent();
}

}  // namespace

void JLinkObj::accessValue(const JDataType& data) {
  if (delivering_) {
    if (deliveredBytes_ != nullptr) {
      if (JBlock* variable = plainBlockVariable(data)) {
        variable->replaceReferent(*deliveredBytes_);
      } else {
        data.setValue(JBlock::adopt(*deliveredBytes_));
      }
    } else {
      data.setValue(deliveredInteger_);
    }
    return;
  }
  // Outside a delivery the output is read now, through the source's access, which takes
  // whatever lock the module guards the value with.
  int integer = 0;
  std::shared_ptr<JBlockBytes> bytes;
  captureByAccess(integer, bytes);
  if (bytes != nullptr) {
    data.setValue(JBlock::adopt(std::move(bytes)));
  } else {
    data.setValue(integer);
  }
}

void JLinkObj::captureByAccess(int& integer, std::shared_ptr<JBlockBytes>& bytes) {
  const int type = from->outputType(fromPort);
  if (!JDataType::isBytesType(type)) {
    from->access(fromPort, *this, JIntegerData(integer));
    return;
  }
  captureBytes(type, bytes);
}

// Out of line: its handles and spare would otherwise cost every integer capture, the most
// frequent, their registers and stack.
[[gnu::noinline]] void JLinkObj::captureBytes(int type, std::shared_ptr<JBlockBytes>& bytes) {
  bytes = type == JBytesData::id ? captureBlock<JBytesData>(*from, fromPort, *this)
                                 : captureBlock<JBlockData>(*from, fromPort, *this);
  ownBytes(bytes);
}

#include "console/terminal.h"

#include "console/control_sequence_terminal.h"
#include "console/transcript_terminal.h"

namespace closeout {
namespace {

// The layer for the device, released when it goes.
class DeviceTerminal final : public Terminal {
 public:
  explicit DeviceTerminal(TerminalDevice& device) {
    if (device.isTerminal()) {
      layer_ = std::make_unique<ControlSequenceTerminal>(device, device.columns());
    } else {
      layer_ = std::make_unique<TranscriptTerminal>(device);
    }
  }
  ~DeviceTerminal() override { release(); }
  DeviceTerminal(const DeviceTerminal&) = delete;
  DeviceTerminal& operator=(const DeviceTerminal&) = delete;

  int displayColumns() const override { return layer_->displayColumns(); }
  void clear() override { layer_->clear(); }
  void put(int row, int column, std::uint8_t byte) override { layer_->put(row, column, byte); }
  void scrollTextArea() override { layer_->scrollTextArea(); }
  void lineEnded(int row) override { layer_->lineEnded(row); }
  void flush() override { layer_->flush(); }
  void release() override { layer_->release(); }

 private:
  std::unique_ptr<Terminal> layer_;
};

}  // namespace

std::unique_ptr<Terminal> makeTerminal(TerminalDevice& device) {
  return std::make_unique<DeviceTerminal>(device);
}

}  // namespace closeout

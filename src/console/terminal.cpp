#include "console/terminal.h"

#include "console/control_sequence_terminal.h"
#include "console/transcript_terminal.h"

namespace closeout {
namespace {

constexpr std::int64_t kFrame = 1'000'000'000 / 30;  // nanoseconds

// The layer for the device, its writes paced to one a frame, released when it goes.
class DeviceTerminal final : public Terminal {
 public:
  DeviceTerminal(TerminalDevice& device, Clock& clock)
      : clock_(clock), lastWrite_(clock.nanoseconds() - kFrame) {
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
  void flush() override {
    layer_->flush();
    lastWrite_ = clock_.nanoseconds();
  }
  void present() override {
    if (clock_.nanoseconds() - lastWrite_ >= kFrame) flush();
  }
  void release() override {
    layer_->release();
    lastWrite_ = clock_.nanoseconds();
  }

 private:
  Clock& clock_;
  // When the layer last handed its output over (a frame before the start at first).
  std::int64_t lastWrite_;
  std::unique_ptr<Terminal> layer_;
};

}  // namespace

std::unique_ptr<Terminal> makeTerminal(TerminalDevice& device, Clock& clock) {
  return std::make_unique<DeviceTerminal>(device, clock);
}

}  // namespace closeout

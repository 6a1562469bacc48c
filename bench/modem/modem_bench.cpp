// A whole send and a whole probe against a modem that answers at once: open,
// lock, dialogue, close. The time is the driver's own cost plus the tty's.
#include <benchmark/benchmark.h>

#include "modem/modem.hpp"
#include "modem_simulator.hpp"

namespace {

using corvalen::modem::testing::ModemSimulator;

void BM_SendSMS(benchmark::State& state) {
  ModemSimulator modem;
  for (auto _ : state) {
    auto sent = corvalen::modem::SendSMS(modem.port(), 115200, "0712 345 678",
                                         "Dear parent, the balance for Form 2 East is KES 4,500. Thank you.");
    if (!sent) state.SkipWithError(sent.error().message.c_str());
    modem.clearReceived();
  }
}
BENCHMARK(BM_SendSMS)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TestConnection(benchmark::State& state) {
  ModemSimulator modem;
  for (auto _ : state) {
    auto probed = corvalen::modem::TestConnection(modem.port(), 115200);
    if (!probed) state.SkipWithError(probed.error().message.c_str());
    modem.clearReceived();
  }
}
BENCHMARK(BM_TestConnection)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

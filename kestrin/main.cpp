// kestrin: the journey-time solver. Runs the journey computation and, when
// it fails, writes out what was buffered and reports the failure.
#include "kestrin/failure.h"
#include "kestrin/journey.h"

int main() {
  runtime::InputFile Input;
  runtime::OutputFile Output;
  try {
    kestrin::Journey(Input, Output);
  } catch (const kestrin::Failure& failure) {
    Output.Flush();
    kestrin::Report(failure);
    Input.Close();
    Output.Close();
    return 1;
  }
  return 0;
}

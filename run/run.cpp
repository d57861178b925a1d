#include "run/run.h"

#include <cstdint>
#include <memory>
#include <new>

#include "foundation/arguments.h"
#include "foundation/conversion.h"
#include "foundation/failure.h"
#include "foundation/messages.h"
#include "foundation/output.h"
#include "foundation/random.h"

namespace {

using Sequence = std::unique_ptr<std::int32_t[]>;

// Room for `count` items, not touched until they are written, so memory is
// only taken as the sequence fills.
Sequence AllocateSequence(std::int32_t count) {
  if (count <= 0) return nullptr;
  Sequence sequence(new (std::nothrow) std::int32_t[static_cast<std::size_t>(count)]);
  if (!sequence) Raise(EOutOfMemory(OutOfMemoryMessage), __builtin_return_address(0));
  return sequence;
}

void WriteSequence(const std::int32_t* elements, std::int32_t count) {
  for (std::int32_t i = 0; i < count; ++i) {
    StandardOutput.WriteInteger(elements[i]);
    StandardOutput.WriteCharacter(' ');
    StandardOutput.EndWriteStatement();
    StandardOutput.CheckOutput();
  }
}

}  // namespace

void GeneratorRun(char decimalMark) {
  RandomSource random;
  const std::int32_t ItemCount = TextToInteger(ArgumentText(1));
  random.RandomSeed = SeedForItemCount(ItemCount);
  const Extended KeepChance = TextToReal(ArgumentText(2), decimalMark);

  // The sequences are as long as the count asks; the loops below stay those
  // of a fixed 200-entry table, so every count gives the bytes it defines.
  const Sequence Items = AllocateSequence(ItemCount);
  const Sequence KeptItems = AllocateSequence(ItemCount);

  for (std::int32_t i = 0; i < ItemCount; ++i) Items[i] = random.RandomBelow(2000000) - 1000000;
  std::int32_t KeptCount = 0;
  for (std::int32_t i = 0; i < ItemCount; ++i) {
    // Every item gets its draw; the test is strict and exact.
    if (KeepChance > random.RandomFraction()) KeptItems[KeptCount++] = Items[i];
  }
  const Extended OrderDraw = random.RandomFraction();

  const bool fullFirst = OrderDraw < 0.5L;
  StandardOutput.WriteInteger(fullFirst ? ItemCount : KeptCount);
  StandardOutput.WriteCharacter(' ');
  StandardOutput.WriteInteger(fullFirst ? KeptCount : ItemCount);
  StandardOutput.WriteLineEnd();
  StandardOutput.CheckOutput();
  WriteSequence(fullFirst ? Items.get() : KeptItems.get(), fullFirst ? ItemCount : KeptCount);
  StandardOutput.WriteLineEnd();
  StandardOutput.CheckOutput();
  WriteSequence(fullFirst ? KeptItems.get() : Items.get(), fullFirst ? KeptCount : ItemCount);
  StandardOutput.WriteLineEnd();
  StandardOutput.CheckOutput();
}

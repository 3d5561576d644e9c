/*
 * Maps each threshold guess to its name and to the histogram method that computes it. kGuesses
 * fixes the order in which GuessNames lists them, the default first, and GuessNamed searches that
 * list by exact, case-sensitive match.
 */
#include "app/engine/threshold_guess.h"

#include "stats/histogram.h"

namespace dbc {

namespace {

constexpr ThresholdGuess kGuesses[] = {ThresholdGuess::UpperTail, ThresholdGuess::Valley};

}  // namespace

const char* GuessName(ThresholdGuess guess) {
  // Any value not named in the switch falls through to the upper-tail name, just as GuessThreshold
  // falls through to the default method.
  switch (guess) {
    case ThresholdGuess::Valley: return "valley";
    case ThresholdGuess::UpperTail: break;
  }
  return "upper-tail";
}

std::optional<ThresholdGuess> GuessNamed(const std::string& name) {
  for (const ThresholdGuess g : kGuesses)
    if (name == GuessName(g)) return g;
  return std::nullopt;
}

std::vector<std::string> GuessNames() {
  std::vector<std::string> names;
  for (const ThresholdGuess g : kGuesses) names.emplace_back(GuessName(g));
  return names;
}

double GuessThreshold(const Thistogram& histogram, ThresholdGuess guess) {
  switch (guess) {
    case ThresholdGuess::Valley: return histogram.ValleyPoint();
    case ThresholdGuess::UpperTail: break;
  }
  return histogram.GuessThreshold();
}

}  // namespace dbc

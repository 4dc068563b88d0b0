// src/platform/print/SavedStates.h
//
// A device context's state as a metafile's records leave it, through SaveDC and RestoreDC:
//
//   SaveDC ──▶ the state in force put aside (innermost last)
//   RestoreDC(n) ──▶ n < 0: the state -n saves back; n > 0: the one saved n SaveDCs deep;
//                    one the stack does not hold changes nothing, as it fails on the device
#pragma once
#include <cstddef>
#include <vector>

namespace kv::print {

template <class State>
class SavedStates {
public:
    explicit SavedStates(State initial = {}) : fCurrent(initial) {}
    State& Current() { return fCurrent; }
    const State& Current() const { return fCurrent; }
    const std::vector<State>& Saved() const { return fSaved; }
    void Save() { fSaved.push_back(fCurrent); }
    void Restore(long long which) {
        const long long depth = which < 0 ? static_cast<long long>(fSaved.size()) + which : which - 1;
        if (which == 0 || depth < 0 || depth >= static_cast<long long>(fSaved.size())) return;
        fCurrent = fSaved[static_cast<std::size_t>(depth)];
        fSaved.resize(static_cast<std::size_t>(depth));
    }

private:
    State fCurrent;
    std::vector<State> fSaved;
};

}  // namespace kv::print

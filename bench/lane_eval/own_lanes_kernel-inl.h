// The lane evaluation kernel over a lane type of our own: included once per
// instruction set, inside that set's `#pragma GCC target` region and namespace,
// after the lane type Lanes::kLanes wide and its operations.
// No include guard: each inclusion defines the kernel for another lane type.

template <typename Lanes>
void RenderBlock(VoiceState& st, const int32_t* table, int32_t* out) {
  for (int o = 0; o < kVoices; o += Lanes::kLanes) {
    const Lanes active = Load(st.active + o);
    if (None(active)) {
      for (int j = 0; j < kBlock; ++j) Store(out + j * kVoices + o, Zero());
      continue;
    }
    Lanes phase = Load(st.phase + o), prev = Load(st.prev + o), older = Load(st.older + o);
    Lanes y1 = Load(st.y1 + o), y2 = Load(st.y2 + o), gain = Load(st.gain + o);
    const Lanes inc = Load(st.inc + o), feedback = Load(st.feedback + o), offset = Load(st.offset + o);
    const Lanes b0 = Load(st.b0 + o), c1 = Load(st.c1 + o), c2 = Load(st.c2 + o);
    const Lanes gainStep = Load(st.gainStep + o), maxGain = Splat(kMaxGain), zero = Zero();
    for (int j = 0; j < kBlock; ++j) {
      const Lanes s = Gather(table, Shr<18>(phase));
      const Lanes x = Add(s, offset);
      const Lanes step = Add(inc, Shl<1>(MulHigh(Sub(s, older), feedback)));
      older = prev;
      prev = s;
      phase = Add(phase, step);
      const Lanes y = Add(Add(MulHigh(x, b0), Shl<2>(MulHigh(y1, c1))), Shl<2>(MulHigh(y2, c2)));
      const Lanes filtered = Add(y, y1);
      y2 = y1;
      y1 = y;
      Store(out + j * kVoices + o, And(MulHigh(filtered, gain), active));
      gain = Min(Max(Add(gain, gainStep), zero), maxGain);
    }
    StoreMasked(st.phase + o, phase, active);
    StoreMasked(st.prev + o, prev, active);
    StoreMasked(st.older + o, older, active);
    StoreMasked(st.y1 + o, y1, active);
    StoreMasked(st.y2 + o, y2, active);
    StoreMasked(st.gain + o, gain, active);
  }
}


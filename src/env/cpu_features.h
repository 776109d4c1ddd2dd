// What the processor offers beyond the base instruction set, for kernels that keep a wider
// form beside their plain one and pick it at run time.
#pragma once

// Whether the 512-bit vector instructions (the foundation set with its double- and
// quad-word, byte- and word- and 128/256-bit-length extensions) run here, the system
// saving their registers. Read from the processor once; the plain forms serve elsewhere.
bool cpu_has_wide_vectors();

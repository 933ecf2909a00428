// Placeholder until the process layer lands.

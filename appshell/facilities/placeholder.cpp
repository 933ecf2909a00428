// Placeholder until the facilities land.

// Placeholder until the configuration lands.

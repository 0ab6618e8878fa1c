"""The Tavren launcher's benchmarks: scenarios, their data and their peers."""

# SPDX-License-Identifier: GPL-2.0-only
"""The Tavren launcher's benchmarks: scenarios, their data and their peers."""

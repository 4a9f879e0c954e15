#pragma once
// Where the maker's online services live: settings of the "ONLINE" section of the machine settings, so
// that a test or a staging build points the client at its own server.

#include <string>

// "ONLINE"/"metrics_collector"; empty when not set (metrics are then queued with nowhere to go).
std::string GetMetricsCollectorEndpoint();

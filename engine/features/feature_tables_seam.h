#pragma once
// The feature registries as the world system makes, fills and deletes them: the registries of
// feature functions and feature actions, and the engine's own tables in them. The fallback is
// the feature system itself; tests install a port of their own to watch the calls.

class FeatureTablesPort {
public:
    virtual ~FeatureTablesPort() = default;

    // The feature-function and feature-action registries, created in that order.
    virtual void CreateFeatureRegistries();
    // The engine's feature-function and feature-action tables under its module key.
    virtual void RegisterEngineFeatureTables();
    virtual void DeleteFeatureRegistries();
};

// The registries' keeper in use: the installed port, else the feature system's own.
FeatureTablesPort& GetFeatureTablesPort();
// Installs a port (null restores the feature system's own); returns the previous one.
FeatureTablesPort* SetFeatureTablesPort(FeatureTablesPort* port);

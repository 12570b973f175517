#pragma once
// What the engine core asks of the package handler, which sits above it: the frame's update,
// whether it is reading a package, and letting go of the requests of a mode that goes. The
// handler in use names itself here (SetPackageHandler); without one the core asks nothing.

struct PackageOwner;

class PackageService {
public:
    virtual void Update() = 0;
    virtual int IsBusy() const = 0;
    virtual void ReleaseRequestsOf(PackageOwner* owner) = 0;

protected:
    ~PackageService() = default;
};

extern PackageService* g_packageService;

// SPDX-License-Identifier: GPL-2.0-only
#include "support/SilentLocator.h"

#include <Ice/Endpoint.h>
#include <Ice/Initialize.h>
#include <Ice/LocalException.h>
#include <Ice/Object.h>
#include <Ice/ObjectAdapter.h>

#include <QtGlobal>

#include <mutex>
#include <vector>

namespace Launcher::Testing {

// Named rather than anonymous: the peer, declared in the header, holds one.
namespace SilentLocatorParts {

class HeldRequests : public Ice::BlobjectAsync {
public:
    void ice_invoke_async(const Ice::AMD_Object_ice_invokePtr& callback, const std::vector<Ice::Byte>&,
                          const Ice::Current&) override
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _held.push_back(callback);
    }

    int count() const
    {
        std::lock_guard<std::mutex> lock(_mutex);
        return static_cast<int>(_held.size());
    }

    // The adapter waits for every dispatch to end before it is destroyed.
    void releaseAll()
    {
        std::lock_guard<std::mutex> lock(_mutex);
        for (const Ice::AMD_Object_ice_invokePtr& callback : _held)
            callback->ice_exception(Ice::ObjectNotExistException(__FILE__, __LINE__));
        _held.clear();
    }

private:
    mutable std::mutex _mutex;
    std::vector<Ice::AMD_Object_ice_invokePtr> _held;
};

} // namespace SilentLocatorParts

struct SilentLocator::Peer {
    Ice::CommunicatorPtr communicator;
    IceUtil::Handle<SilentLocatorParts::HeldRequests> servant;
    QString endpoint;
};

SilentLocator::SilentLocator() : _peer(std::make_unique<Peer>())
{
    Ice::InitializationData initData;
    initData.properties = Ice::createProperties();
    initData.properties->setProperty("Silent.Endpoints", "tcp -h 127.0.0.1");
    _peer->communicator = Ice::initialize(initData);
    const Ice::ObjectAdapterPtr adapter = _peer->communicator->createObjectAdapter("Silent");
    _peer->servant = new SilentLocatorParts::HeldRequests;
    adapter->addDefaultServant(_peer->servant, "");
    adapter->activate();
    const Ice::EndpointSeq endpoints = adapter->getEndpoints();
    if (endpoints.empty())
        qFatal("the silent locator has no endpoint");
    _peer->endpoint = QString::fromStdString(endpoints.front()->toString());
}

SilentLocator::~SilentLocator()
{
    _peer->servant->releaseAll();
    _peer->communicator->destroy();
}

QString SilentLocator::proxy() const
{
    return QStringLiteral("TavrenGrid/Locator:") + _peer->endpoint;
}

int SilentLocator::requestsHeld() const
{
    return _peer->servant->count();
}

} // namespace Launcher::Testing

/*
 * Defines the global workshop pointer and takes ownership of the implementation.
 */
#include "mureonline/mod_workshop.h"

ModWorkshop* gModWorkshop = nullptr;

ModWorkshop::ModWorkshop(std::unique_ptr<ModWorkshopImpl> impl) : mImpl(std::move(impl))
{
    gModWorkshop = nullptr;
}

ModWorkshop::~ModWorkshop() = default;

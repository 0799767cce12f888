/*
 * Plays the COM side of creating a shortcut, with one Link and one Persist object that live as
 * long as their owner. CreateShellLink hands out the Link, whose QueryPersistFile hands out the
 * Persist. Both write to the owner's log and counts. Release only adjusts the counts and deletes
 * nothing, so the same objects serve again for the next link.
 */
#include "tests/fakes/FakeShellLinks.h"

class FakeShellLinks::Persist final : public os::PersistFile {
 public:
  explicit Persist(FakeShellLinks& owner) : owner_(owner) {}
  os::HResult Save(const std::wstring& path, bool remember) override {
    owner_.log.push_back(L"Save " + path + (remember ? L" TRUE" : L" FALSE"));
    return owner_.saveResult;
  }
  void Release() override {
    owner_.log.push_back(L"Release IPersistFile");
    // The count is tested before it is lowered: a Release at 0 adds an over-release and leaves -1,
    // which the next reference brings back to 0.
    if (owner_.persistReferences-- <= 0) ++owner_.overReleases;
  }

 private:
  FakeShellLinks& owner_;
};

class FakeShellLinks::Link final : public os::ShellLink {
 public:
  explicit Link(FakeShellLinks& owner) : owner_(owner) {}
  os::HResult QueryPersistFile(os::PersistFile*& out) override {
    owner_.log.push_back(L"QueryInterface IPersistFile");
    // Cleared first, so a scripted failure leaves a null pointer and no reference to give back.
    out = nullptr;
    if (owner_.queryResult != os::kSOk) return owner_.queryResult;
    ++owner_.persistReferences;
    out = owner_.persist_.get();
    return os::kSOk;
  }
  os::HResult SetPath(const std::wstring& path) override {
    owner_.log.push_back(L"SetPath " + path);
    return os::kSOk;
  }
  os::HResult SetWorkingDirectory(const std::wstring& folder) override {
    owner_.log.push_back(L"SetWorkingDirectory " + folder);
    return os::kSOk;
  }
  os::HResult SetArguments(const std::wstring& arguments) override {
    owner_.log.push_back(L"SetArguments " + arguments);
    return os::kSOk;
  }
  os::HResult SetIconLocation(const std::wstring& path, int index) override {
    owner_.log.push_back(L"SetIconLocation " + path + L"," + std::to_wstring(index));
    return os::kSOk;
  }
  void Release() override {
    owner_.log.push_back(L"Release IShellLinkW");
    if (owner_.linkReferences-- <= 0) ++owner_.overReleases;
  }

 private:
  FakeShellLinks& owner_;
};

FakeShellLinks::FakeShellLinks()
    : link_(std::make_unique<Link>(*this)), persist_(std::make_unique<Persist>(*this)) {}

// Defined here because unique_ptr can delete Link and Persist only where their types are complete.
FakeShellLinks::~FakeShellLinks() = default;

os::HResult FakeShellLinks::CoInitialize() {
  log.push_back(L"CoInitialize");
  return coInitializeResult;
}

void FakeShellLinks::CoUninitialize() {
  log.push_back(L"CoUninitialize");
}

os::HResult FakeShellLinks::CreateShellLink(os::ShellLink*& out) {
  log.push_back(L"CoCreateInstance");
  out = nullptr;
  // A failed creation counts no reference, so a caller that releases nothing is still balanced.
  if (createResult != os::kSOk) return createResult;
  ++linkReferences;
  out = link_.get();
  return os::kSOk;
}

// Keeps the application library non-empty while its modules are added.
namespace { [[maybe_unused]] int placeholder = 0; }

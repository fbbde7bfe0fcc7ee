#pragma once

#include <gtest/gtest.h>

#include <exception>
#include <string>

namespace tarnwick::test {

// Whether `call` throws an `Exception` whose what() is exactly `message`.
template <class Exception, class Call>
::testing::AssertionResult throws_exactly(Call call, const char* type, const std::string& message)
{
  try {
    call();
  } catch (const Exception& e) {
    if (e.what() == message) {
      return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "threw " << type << " with the message\n  \""
                                         << e.what() << "\"\ninstead of\n  \"" << message << "\"";
  } catch (const std::exception& e) {
    return ::testing::AssertionFailure()
           << "threw another exception than " << type << ": \"" << e.what() << "\"";
  } catch (...) {
    return ::testing::AssertionFailure() << "threw something else than " << type;
  }
  return ::testing::AssertionFailure()
         << "threw nothing, expected " << type << " \"" << message << "\"";
}

} // namespace tarnwick::test

// The statement throws `type` (or a type derived from it) and its what() is exactly `message`.
#define EXPECT_THROW_MESSAGE(statement, type, message)                                             \
  EXPECT_TRUE(::tarnwick::test::throws_exactly<type>([&] { statement; }, #type, message))
#define ASSERT_THROW_MESSAGE(statement, type, message)                                             \
  ASSERT_TRUE(::tarnwick::test::throws_exactly<type>([&] { statement; }, #type, message))

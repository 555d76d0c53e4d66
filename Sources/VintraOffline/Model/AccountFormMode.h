#pragma once
// Which account form is shown: sign-in, registration or password reset, in this order.
enum class AccountFormMode { login, register_, reset };
